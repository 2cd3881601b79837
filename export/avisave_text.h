// Readable text for a failed AVISaveV, shown under the step's own words.
#pragma once

#include <string>

#include "platform/avi.h"

inline std::string AviSaveVFailedText(int rc) {
    if (rc == AVIERR_FILEWRITE) return "AviSaveV 失敗\n書き込めませんでした。保存先の空きが足りないかもしれません。";
    if (rc == AVIERR_FILEOPEN) return "AviSaveV 失敗\n保存先にファイルを作れませんでした。";
    if (rc == AVIERR_FILEREAD) return "AviSaveV 失敗\n元のファイルを読めませんでした。";
    return "AviSaveV 失敗\nエラー " + std::to_string(rc);
}
