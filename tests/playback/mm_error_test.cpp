// Texts of the multimedia error codes.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "playback/playback.h"

namespace {

struct MmCase {
    uint32_t code;
    const char* text;
};

// Code 0 gives an empty text without even a number. Codes with no table entry, such as 21 and 32,
// give only the number part, and the largest code shows that it is printed unsigned, not as -1.
const MmCase kMmCases[] = {
    {0, ""},
    {32, "  エラーコード定数＝32"},
    {5, "INVALHANDLE デバイスハンドルが無効である    エラーコード定数＝5"},
    {67, "MIDIERR_NOTREADY\xE3\x80\x80(ﾟﾟ)!準備が整う前にメッセージが送られてきました。  エラーコード定数＝67"},
    {71, "MIDIERR_DONT_CONTINUE (ﾟﾟ)!続けられません。  エラーコード定数＝71"},
    {21, "  エラーコード定数＝21"},
    {4294967295u, "  エラーコード定数＝4294967295"},
};

void PrintTo(const MmCase& c, std::ostream* os) { *os << "code " << c.code; }

class MmErrTextTest : public ::testing::TestWithParam<MmCase> {};

} // namespace

TEST_P(MmErrTextTest, GivesTheTableTextAndTheCode) { EXPECT_EQ(MmErrText(GetParam().code), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(Codes, MmErrTextTest, ::testing::ValuesIn(kMmCases),
                         [](const ::testing::TestParamInfo<MmCase>& info) {
                             // Test names must be unique and take no spaces or punctuation, so the
                             // code serves as the name and may appear only once in the table.
                             return "Code" + std::to_string(info.param.code);
                         });
