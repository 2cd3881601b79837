// The re-encoding writer: a segment's head decoded and compressed anew with
// the element's own codec.
#include "export/export.h"

uint32_t DibImageSize(int32_t, int32_t, int32_t) { return 0; }
int32_t AviCreateByReWriting(uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }
int CreateCompressedStream(const std::string&, const AviStreamInfo&, AviFile**, AviStream**, const std::vector<uint8_t>&) {
    return 0;
}
