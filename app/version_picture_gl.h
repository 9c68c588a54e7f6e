// The Version picture (bitmap resource 119) as a GL texture, made on first use. Main thread,
// with the GL context current.
#pragma once

// The texture name, or 0 when it cannot be made.
unsigned version_picture_texture();
int version_picture_side();
void version_picture_release();
