// PNG output of a picture, for the batch driver's `paint`.
#include <QImage>

#include "platform/graphics.h"

bool SavePixelsAsPng(const uint32_t* pixels, int32_t width, int32_t height, const std::string& path) {
    if (!pixels || width <= 0 || height <= 0) return false;
    QImage img(reinterpret_cast<const uchar*>(pixels), width, height, width * 4, QImage::Format_RGB32);
    return img.save(QString::fromStdString(path), "PNG");
}
