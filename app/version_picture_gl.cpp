/*
 * Uploads the picture once and keeps its texture name in a file-wide variable, where 0 means not
 * made. The first request fills a pixel buffer and creates the texture, later ones return the same
 * name, and a release sets it back to 0 so that the next request builds it anew.
 */
#include "app/version_picture_gl.h"

#include "resources/version_picture.h"

#include <GL/gl.h>
#include <vector>

namespace
{
GLuint texture = 0;
}

unsigned version_picture_texture()
{
    if (texture) return texture;
    std::vector<uint8_t> pixels(VERSION_PICTURE_SIZE * VERSION_PICTURE_SIZE * 4);
    version_picture_pixels(pixels.data(), VERSION_PICTURE_SIZE);
    // The caller's 2D binding is remembered and put back below, so drawing under way keeps its
    // texture.
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Only level 0 is uploaded; GL's default minifying filter wants mipmaps and would leave the
    // texture incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, VERSION_PICTURE_SIZE, VERSION_PICTURE_SIZE, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    return texture;
}

int version_picture_side()
{
    return VERSION_PICTURE_SIZE;
}

void version_picture_release()
{
    if (texture) glDeleteTextures(1, &texture);
    texture = 0;
}
