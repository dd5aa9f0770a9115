// The surface's pixels as a PNG, through Debian's libpng (its simplified
// API), for vemo-host and its tests.
//
// The surface holds BGRA with premultiplied alpha (the engine paints on a
// transparent background); a PNG holds straight alpha. Conversion: each
// colour channel is divided by alpha (c * 255 / a, rounded to nearest,
// at most 255), alpha is kept as it is, and a fully transparent pixel
// becomes 0, 0, 0, 0. An opaque pixel (a = 255) therefore keeps its colour
// exactly, and transparent parts of a page stay transparent in the PNG.
//
// Pure functions; any thread.
#ifndef HOST_PNG_WRITER_H_
#define HOST_PNG_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace host {

// `pixel_count` BGRA premultiplied pixels as RGBA with straight alpha.
std::vector<uint8_t> BgraPremultipliedToRgba(const uint8_t* bgra, size_t pixel_count);

// An 8-bit RGBA PNG of width x height pixels (row stride width * 4). False
// (and *error) when libpng refuses.
bool EncodePng(int width, int height, const uint8_t* rgba, std::vector<uint8_t>* png,
               std::string* error);

// Converts the surface pixels (BGRA premultiplied) and writes them to
// `path` as a PNG. False (and *error) when encoding or writing fails.
bool WriteSurfacePng(const std::filesystem::path& path, int width, int height,
                     const uint8_t* bgra_premultiplied, std::string* error);

}  // namespace host

#endif  // HOST_PNG_WRITER_H_
