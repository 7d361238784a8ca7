// Writes a frame as an image file. The build picks one writer: PNG through
// libpng where it is found (Linux), else BMP written by hand, which needs no
// library (Windows).
#pragma once

#include <cstdint>
#include <string>

// File name extension of the images written, without the dot.
extern const char* const kSnapshotExtension;

// Writes width x height pixels of 4 bytes each, B G R A, rows from the top,
// as an opaque image (alpha is dropped: players leave it unset). False with
// a message in *error when the file cannot be written.
bool WriteSnapshot(const std::string& path, std::int32_t width, std::int32_t height,
                   const unsigned char* bgra, std::string* error);
