/*
 * Writes a rectangle of the viewer's image as a BMP file. The image is encoded into memory first
 * and then handed to safe_write_file. Bitmap file names are recognised by their extension.
 */
#include "keldana/viewer/viewer_bitmap.h"

#include "common/safe_write.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QString>

#include <string_view>

bool save_viewer_bitmap(const QImage& image, int left, int top, int width, int height, const std::string& path,
                        std::string* error)
{
    std::string failure = "Can not write file " + path + ": the picture is empty or could not be encoded";
    const QImage part = image.copy(left, top, width, height);
    // The screen has no alpha: an opaque image makes a plain RGB bitmap.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The && chain stops at the first failure, so the file is touched only after encoding into
    // memory has succeeded.
    const bool written =
        !part.isNull() && width > 0 && height > 0 && part.convertToFormat(QImage::Format_RGB32).save(&buffer, "BMP") &&
        safe_write_file(path, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), failure);
    if (!written && error)
        *error = failure;
    return written;
}

bool is_bitmap_file_name(const std::string& path)
{
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return false;
    const std::string extension = path.substr(dot + 1);
    // The match is case-exact: "Bmp" fails. A name without a dot fails, and so does "a.bmp.txt".
    return extension == "bmp" || extension == "BMP";
}
