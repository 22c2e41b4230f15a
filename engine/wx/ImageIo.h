#pragma once
// Image files: BMP, PNG and JPEG through wxWidgets, EXR through OpenEXR.
#include "api/Export.h"
#include "base/String.h"
#include "math/Bitmap.h"
#include "math/BitmapIterator.h"
#include "math/Rgb.h"

namespace Nuvela {

enum ImageFormat {
    BMP = 0,
    PNG = 1,
    JPEG = 2,
    EXR = 3,
    FROM_EXTENSION = 4,
};

// The format from the name's extension (case-insensitive): .exr, .bmp, .png, .jpg, .jpeg.
// Otherwise throws Exception code 123 "Unrecognized file format in filename "<lower name>"".
NUVELA_API ImageFormat imageFormatFromName(String name);

// Writes the image; `linear` says whether the colours of `pixels` are linear. The file is
// written under a temporary name in the same folder and renamed when complete; on failure an
// existing file at `path` is kept and the file exception (code 456) is thrown.
NUVELA_API void saveImage(const String& path, Abstract::BitmapIterator& pixels, bool linear,
                          ImageFormat format);

// Reads the image into `colour` (and `alpha` when given), resized to the image; colours come
// out linear. The bitmaps are untouched when the file cannot be read (file exception).
NUVELA_API void loadImage(const String& path, Bitmap<Rgb, 1>& colour, Bitmap<float, 1>* alpha,
                          ImageFormat format);

} // namespace Nuvela
