// Small DirectX .x files in the three encodings, written by the tests that need them.
#pragma once

#include <string>

// A text .x with one two-triangle mesh; materials as given (each a "Material {...}" block).
std::string x_text_file(const std::string &materials, int material_count);
// The same kind of mesh (one material, diffuse r g b a) in the binary token encoding.
std::string x_binary_file(float r, float g, float b, float a);
// A text body compressed with MSZIP (the "tzip" encoding).
std::string x_compressed_file(const std::string &text_file);
// A material block with diffuse colour, power, specular, emissive and an optional texture.
std::string x_material(float r, float g, float b, float a, float power, float emissive,
                       const std::string &texture);
void write_file(const std::string &path, const std::string &content);
