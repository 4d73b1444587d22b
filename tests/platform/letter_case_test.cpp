// Upper case as paths are shown and compared.
#include "platform/letter_case.h"

#include <gtest/gtest.h>

namespace nimbrel {
namespace {

TEST(LetterCase, UpperCasesAsciiAndTheAccentedLettersOfUtf8Names) {
    struct Case {
        const char* text;
        const char* upper;
    } cases[] = {
        {"/data/NimbrelLP 05Jul03.txt", "/DATA/NIMBRELLP 05JUL03.TXT"},
        {"m\xc3\xbcller \xc3\xa0\xc3\xbe", "M\xc3\x9cLLER \xc3\x80\xc3\x9e"},
        {"\xc3\xb7 \xc3\xbf \xe2\x82\xac",
         "\xc3\xb7 \xc3\xbf \xe2\x82\xac"},  // division sign, ÿ, €
        {"\xc3", "\xc3"},                    // a cut sequence
    };
    for (const Case& c : cases)
        EXPECT_EQ(upperCase(c.text), c.upper) << c.text;
    EXPECT_TRUE(containsIgnoringCase("/DATA/M\xc3\x9cLLER/X", "m\xc3\xbcller"));
    EXPECT_FALSE(containsIgnoringCase("/DATA/MULLER/X", "m\xc3\xbcller"));
}

}  // namespace
}  // namespace nimbrel
