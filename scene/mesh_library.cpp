// The MeshLibrary: .x files read through Assimp, turned back into the left-handed form the
// files are written in, and handed to the device subset by subset (one per material).
#include "scene/mesh_library.h"

#include "base/debug_text.h"
#include "scene/render_device_image.h"

#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

// Keeps the loaded meshes in one array that is filled by a load and searched by key. Loading lists
// the folder, allocates an entry per file name found and lets each file that imports take the next
// free entry, so the filled ones stay together at the front. An imported scene is flattened into
// vertex and index arrays with one subset per material and handed to the device, then its
// materials and textures are read into the entry. The device is remembered because release needs
// it to give those objects back.
static MeshEntry *entries;
// May exceed entry_count, because a skipped file uses up no entry.
static int entry_total; // entries allocated
static int entry_count; // entries filled
static RenderDevice *library_device;

// Assimp reads .x into its right-handed frame with flipped v; this undoes both, and the rest is
// the optimisation: shared vertices, one mesh per material, vertex-cache order.
inline constexpr unsigned MESH_IMPORT_FLAGS =
    aiProcess_ConvertToLeftHanded | aiProcess_Triangulate | aiProcess_JoinIdenticalVertices |
    aiProcess_PreTransformVertices | aiProcess_SortByPType | aiProcess_ImproveCacheLocality;

// Drops the two characters of the extension and lets atoi stop at the first non-digit: "12.x"
// gives 12 and "7abc.x" gives 7. A null name gives 0, the same as a name without a leading number.
int32_t mesh_key_from_name(const char *file_name)
{
    if (!file_name) return 0;
    std::string stem(file_name);
    if (stem.size() >= 2) stem.resize(stem.size() - 2);
    return int32_t(atoi(stem.c_str()));
}

// Checks the ending first, so stat runs just for names that match. stat follows links, so a link
// to a regular file counts, while a directory named "a.x" does not.
static int is_mesh_file(const std::string &folder, const char *name)
{
    size_t n = strlen(name);
    if (n < 2 || name[n - 2] != '.' || (name[n - 1] != 'x' && name[n - 1] != 'X')) return 0;
    struct stat st;
    std::string path = folder + "/" + name;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The .x file names of the folder in the order the file system lists them.
static std::vector<std::string> list_mesh_files(const std::string &folder)
{
    std::vector<std::string> names;
    DIR *dir = opendir(folder.c_str());
    // A folder that cannot be opened looks like an empty one, which mesh_library_load reports as
    // success.
    if (!dir) return names;
    while (dirent *e = readdir(dir))
        if (is_mesh_file(folder, e->d_name)) names.push_back(e->d_name);
    closedir(dir);
    return names;
}

// The three arguments key, type and idx are what one AI_MATKEY macro expands to. A colour the
// material lacks becomes opaque black.
static ColourValue colour_of(const aiMaterial *m, const char *key, unsigned type, unsigned idx)
{
    aiColor4D c(0.0f, 0.0f, 0.0f, 0.0f);
    if (aiGetMaterialColor(m, key, type, idx, &c) != AI_SUCCESS) c = aiColor4D(0, 0, 0, 1);
    return {c.r, c.g, c.b, c.a};
}

static Material material_of(const aiMaterial *m)
{
    Material out{};
    out.diffuse = colour_of(m, AI_MATKEY_COLOR_DIFFUSE);
    float opacity = 1.0f;
    // A separate opacity value replaces the alpha of the diffuse colour; without one that alpha
    // stays. This must come before the copy to ambient, which takes the alpha along.
    if (aiGetMaterialFloat(m, AI_MATKEY_OPACITY, &opacity) == AI_SUCCESS) out.diffuse.a = opacity;
    out.specular = colour_of(m, AI_MATKEY_COLOR_SPECULAR);
    out.emissive = colour_of(m, AI_MATKEY_COLOR_EMISSIVE);
    float power = 0.0f;
    if (aiGetMaterialFloat(m, AI_MATKEY_SHININESS, &power) == AI_SUCCESS) out.power = power;
    // The scene's ambient light lifts every mesh by its own colour.
    out.ambient = out.diffuse;
    return out;
}

// A texture named by the material, relative to the folder. Names that leave the folder
// (absolute, or with a ".." part) are treated as missing.
static Texture *texture_of(RenderDevice *d, const std::string &folder, const aiMaterial *m)
{
    aiString name;
    if (m->GetTexture(aiTextureType_DIFFUSE, 0, &name) != AI_SUCCESS || name.length == 0)
        return nullptr;
    std::string rel(name.C_Str());
    // Separators are unified before the checks, so that "..\a.png" is recognised as "../a.png".
    for (char &c : rel)
        if (c == '\\') c = '/';
    // Judged on the text alone, before the file is opened. The four ".." tests cover the whole
    // name, its start, its middle and its end. "sub/../a.png" is refused too, although it would
    // stay inside the folder, while "a..b.png" passes.
    if (rel[0] == '/' || rel == ".." || rel.rfind("../", 0) == 0 ||
        rel.find("/../") != std::string::npos ||
        (rel.size() >= 3 && rel.compare(rel.size() - 3, 3, "/..") == 0)) {
        debug_text("mesh texture outside the folder ignored: %s", rel.c_str());
        return nullptr;
    }
    return texture_from_file(d, (folder + "/" + rel).c_str());
}

// Collects a whole file before upload. Each vertex is 8 floats: position, normal and texture
// coordinate, in that order. Indices count vertices, not floats, and run across all the appended
// meshes.
struct MeshBuild {
    std::vector<float> vertices;
    std::vector<uint32_t> indices;
    std::vector<MeshSubset> subsets;
};

static void append_mesh(MeshBuild *b, const aiMesh *m)
{
    // Taken before the vertices are added, because face indices start at 0 in each mesh. With 192
    // floats already stored base is 24, so index 2 of the new mesh becomes 26.
    uint32_t base = uint32_t(b->vertices.size() / 8);
    for (unsigned v = 0; v < m->mNumVertices; v++) {
        const aiVector3D &p = m->mVertices[v];
        // Missing normals and texture coordinates are stored as zeros, which keeps the stride at 8
        // floats.
        aiVector3D n = m->HasNormals() ? m->mNormals[v] : aiVector3D(0, 0, 0);
        aiVector3D t = m->HasTextureCoords(0) ? m->mTextureCoords[0][v] : aiVector3D(0, 0, 0);
        const float vertex[8] = {p.x, p.y, p.z, n.x, n.y, n.z, t.x, t.y};
        b->vertices.insert(b->vertices.end(), vertex, vertex + 8);
    }
    for (unsigned f = 0; f < m->mNumFaces; f++) {
        const aiFace &face = m->mFaces[f];
        // Triangulating leaves points and lines as they are; letting them through would break the
        // grouping of indices by three.
        if (face.mNumIndices != 3) continue;
        for (int k = 0; k < 3; k++)
            b->indices.push_back(base + face.mIndices[k]);
    }
}

// Subset i holds the triangles of material i, so subsets and materials share their index.
static void build_subsets(MeshBuild *b, const aiScene *scene)
{
    // Materials form the outer loop so that the triangles of one material lie in one unbroken
    // index range. Two materials with 2 and 4 triangles give the ranges (0, 6) and (6, 12), as
    // first index and count.
    for (unsigned mat = 0; mat < scene->mNumMaterials; mat++) {
        MeshSubset s{uint32_t(b->indices.size()), 0};
        for (unsigned i = 0; i < scene->mNumMeshes; i++) {
            const aiMesh *m = scene->mMeshes[i];
            if (m->mMaterialIndex == mat && (m->mPrimitiveTypes & aiPrimitiveType_TRIANGLE))
                append_mesh(b, m);
        }
        s.index_count = uint32_t(b->indices.size()) - s.first_index;
        // Added even when the material has no triangles: an empty subset keeps later subsets in
        // step with their materials.
        b->subsets.push_back(s);
    }
}

static Mesh *device_mesh(RenderDevice *d, const aiScene *scene)
{
    MeshBuild b;
    build_subsets(&b, scene);
    if (b.indices.empty()) return nullptr;
    // The pointers lead into the local vectors, so they are valid just until this function
    // returns.
    MeshData data{b.vertices.data(), uint32_t(b.vertices.size() / 8),
                  b.indices.data(),  uint32_t(b.indices.size()),
                  b.subsets.data(),  uint32_t(b.subsets.size())};
    return d->mesh_create(d, &data);
}

// -1: the whole load fails (no memory); 0: this file is skipped; 1: the entry is filled.
static int load_file(RenderDevice *d, const std::string &folder, const char *name, MeshEntry *e)
{
    // The importer owns the scene and destroys it on return, so whatever the entry keeps has to be
    // copied out or made on the device before then.
    Assimp::Importer importer;
    std::string path = folder + "/" + name;
    const aiScene *scene = importer.ReadFile(path, MESH_IMPORT_FLAGS);
    if (!scene || (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE) || scene->mNumMaterials == 0) {
        debug_text("mesh skipped: %s (%s)", name,
                   scene ? "no materials" : importer.GetErrorString());
        return 0;
    }
    Mesh *mesh = device_mesh(d, scene);
    if (!mesh) {
        debug_text("mesh skipped: %s (no triangles)", name);
        return 0;
    }
    uint32_t count = scene->mNumMaterials;
    e->materials = static_cast<Material *>(calloc(count, sizeof(Material)));
    e->textures = static_cast<Texture **>(calloc(count, sizeof(Texture *)));
    // This entry is not yet counted, so mesh_library_release will not reach it. The arrays and the
    // mesh must be given back here; free accepts whichever pointer is null.
    if (!e->materials || !e->textures) {
        free(e->materials);
        free(e->textures);
        e->materials = nullptr;
        e->textures = nullptr;
        d->mesh_release(d, mesh);
        return -1;
    }
    for (uint32_t i = 0; i < count; i++) {
        e->materials[i] = material_of(scene->mMaterials[i]);
        e->textures[i] = texture_of(d, folder, scene->mMaterials[i]);
    }
    // The entry is completed last, when nothing can fail any more.
    e->key = mesh_key_from_name(name);
    e->material_count = count;
    e->mesh = mesh;
    debug_text("mesh %d loaded: %s, %u materials", int(e->key), name, unsigned(count));
    return 1;
}

int mesh_library_load(RenderDevice *d, const char *folder)
{
    // Loading again replaces the library, so entry pointers from an earlier lookup become invalid.
    mesh_library_release();
    std::string dir = folder && folder[0] ? folder : ".";
    std::vector<std::string> names = list_mesh_files(dir);
    // An empty folder succeeds even without a device, as the device is needed only once there are
    // files.
    if (names.empty()) return 1;
    if (!d) return 0;
    entries = static_cast<MeshEntry *>(calloc(names.size(), sizeof(MeshEntry)));
    if (!entries) return 0;
    entry_total = int(names.size());
    for (int i = 0; i < entry_total; i++)
        entries[i].key = -1;
    // Set before the first file, so that a release after a failure halfway can return what was
    // already made.
    library_device = d;
    for (const std::string &name : names) {
        int r = load_file(d, dir, name.c_str(), &entries[entry_count]);
        if (r < 0) {
            mesh_library_release();
            return 0;
        }
        // Adds 1 for a filled entry and 0 for a skipped file, whose entry the next file then
        // reuses.
        entry_count += r;
    }
    return 1;
}

// Scans in load order, so when "5.x" and "5a.x" share the key 5, the one the folder listed first
// wins. Stopping at entry_count keeps the unfilled entries, with their key of -1, out of the
// search.
const MeshEntry *mesh_library_lookup(int32_t key)
{
    for (int i = 0; i < entry_count; i++)
        if (entries[i].key == key) return &entries[i];
    return nullptr;
}

int mesh_library_count()
{
    return entry_count;
}

// Device objects go back before the arrays that hold their pointers are freed. With nothing loaded
// the loop is empty and free gets null, so it may be called before the first load or twice in a
// row.
void mesh_library_release()
{
    RenderDevice *d = library_device;
    for (int i = 0; i < entry_count; i++) {
        MeshEntry &e = entries[i];
        for (uint32_t t = 0; d && t < e.material_count; t++)
            if (e.textures[t]) d->texture_release(d, e.textures[t]);
        if (d && e.mesh) d->mesh_release(d, e.mesh);
        free(e.materials);
        free(e.textures);
    }
    free(entries);
    entries = nullptr;
    entry_total = entry_count = 0;
    library_device = nullptr;
}
