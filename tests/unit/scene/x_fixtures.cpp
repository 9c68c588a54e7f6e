// Writers for .x fixtures: text, binary tokens (as DirectX writes them) and MSZIP blocks.
#include "tests/unit/scene/x_fixtures.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>
#include <zlib.h>

// Builds small DirectX .x meshes as byte strings and writes them to disk in binary mode, so no
// byte is translated. The text and binary forms describe the same quad of four vertices and two
// triangles; only the text form has texture coordinates. x_material makes the material blocks that
// x_text_file places in the mesh, and x_compressed_file repacks a finished text file.
void write_file(const std::string &path, const std::string &content)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return;
    fwrite(content.data(), 1, content.size(), f);
    fclose(f);
}

// The one emissive value fills all three channels, and specular is fixed at 0.1. An empty texture
// name leaves the TextureFilename block out.
std::string x_material(float r, float g, float b, float a, float power, float emissive,
                       const std::string &texture)
{
    char buf[512];
    snprintf(buf, sizeof buf,
             "  Material {\n   %f;%f;%f;%f;;\n   %f;\n   0.1;0.1;0.1;;\n   %f;%f;%f;;\n", r, g, b,
             a, power, emissive, emissive, emissive);
    std::string out = buf;
    if (!texture.empty()) out += "   TextureFilename { \"" + texture + "\"; }\n";
    return out + "  }\n";
}

static std::string body(const std::string &materials, int material_count)
{
    // One material index per triangle: 0 and 1 with several materials, otherwise 0 for both.
    // material_count is written as given and has to match the blocks in materials.
    std::string face_materials = material_count > 1 ? "  0,\n  1;;\n" : "  0,\n  0;;\n";
    return "Mesh quad {\n 4;\n 0.0;0.0;0.0;,\n 1.0;0.0;0.0;,\n 0.0;1.0;0.0;,\n"
           " 1.0;1.0;0.0;;\n 2;\n 3;0,1,2;,\n 3;1,3,2;;\n"
           " MeshTextureCoords {\n  4;\n  0.0;0.0;,\n  1.0;0.0;,\n  0.0;1.0;,\n  1.0;1.0;;\n }\n"
           " MeshMaterialList {\n  " +
           std::to_string(material_count) + ";\n  2;\n" + face_materials + materials + " }\n}\n";
}

std::string x_text_file(const std::string &materials, int material_count)
{
    return "xof 0303txt 0032\n" + body(materials, material_count);
}

namespace
{

// Collects binary tokens behind the 16-byte header. Numbers are copied in the host's byte order;
// names and lists carry a 32-bit length after their token.
struct Tokens {
    std::string out = "xof 0303bin 0032";
    void word(uint16_t v)
    {
        out.append(reinterpret_cast<const char *>(&v), 2);
    }
    void dword(uint32_t v)
    {
        out.append(reinterpret_cast<const char *>(&v), 4);
    }
    void name(const char *n)
    {
        word(1);
        dword(uint32_t(strlen(n)));
        out += n;
    }
    void ints(const std::vector<uint32_t> &v)
    {
        word(6);
        dword(uint32_t(v.size()));
        for (uint32_t x : v)
            dword(x);
    }
    void floats(const std::vector<float> &v)
    {
        word(7);
        dword(uint32_t(v.size()));
        for (float f : v)
            out.append(reinterpret_cast<const char *>(&f), 4);
    }
    void open()
    {
        word(10);
    }
    void close()
    {
        word(11);
    }
};

} // namespace

std::string x_binary_file(float r, float g, float b, float a)
{
    Tokens t;
    t.name("Mesh");
    t.name("quad");
    t.open();
    t.ints({4});
    t.floats({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});
    // Two faces, each led by its corner count: 3 with 0, 1, 2, then 3 with 1, 3, 2.
    t.ints({2, 3, 0, 1, 2, 3, 1, 3, 2});
    t.name("MeshMaterialList");
    t.open();
    // One material, two faces, both using material 0.
    t.ints({1, 2, 0, 0});
    t.name("Material");
    t.open();
    // Eleven floats: colour with alpha, power, three specular and three emissive channels.
    t.floats({r, g, b, a, 4.0f, 0.1f, 0.1f, 0.1f, 0.0f, 0.0f, 0.0f});
    t.close();
    t.close();
    t.close();
    return t.out;
}

// One MSZIP block: the uncompressed size, the block size with its "CK" mark, raw deflate data.
std::string x_compressed_file(const std::string &text_file)
{
    std::string raw = text_file.substr(16); // the header stays uncompressed
    // The room must suffice for a single deflate call, as its output is never continued.
    std::vector<unsigned char> packed(compressBound(uLong(raw.size())) + 64);
    z_stream s{};
    // Negative window bits give raw deflate without the zlib header and checksum.
    deflateInit2(&s, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    s.next_in = reinterpret_cast<Bytef *>(raw.data());
    s.avail_in = uInt(raw.size());
    s.next_out = packed.data();
    s.avail_out = uInt(packed.size());
    deflate(&s, Z_FINISH);
    size_t n = packed.size() - s.avail_out;
    deflateEnd(&s);
    std::string out = "xof 0303tzip0032";
    // The total includes the 16 header bytes, though they are not compressed.
    uint32_t total = uint32_t(raw.size() + 16);
    // Both sizes are 16-bit fields, so the text has to fit one block. The block size counts the
    // two bytes of "CK": 300 packed bytes give 302.
    uint16_t size = uint16_t(raw.size()), block = uint16_t(n + 2);
    out.append(reinterpret_cast<const char *>(&total), 4);
    out.append(reinterpret_cast<const char *>(&size), 2);
    out.append(reinterpret_cast<const char *>(&block), 2);
    out += "CK";
    out.append(reinterpret_cast<const char *>(packed.data()), n);
    return out;
}
