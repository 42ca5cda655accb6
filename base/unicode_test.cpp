#include "base/unicode.hpp"

#include <gtest/gtest.h>

namespace base::unicode {
namespace {

TEST(Unicode, CaseAndClassesBeyondASCII) {
  EXPECT_EQ(ToUpperString("recent files"), "RECENT FILES");
  EXPECT_EQ(ToUpperString("größe ça"), "GRÖßE ÇA");  // one rune to one rune: ß stays
  EXPECT_EQ(ToLowerString("ÀÉÎ ΣΑ"), "àéî σα");
  EXPECT_EQ(SimpleFold(U'K'), SimpleFold(U'\u212A'));  // the Kelvin sign folds like K
  EXPECT_EQ(SimpleFold(U'Σ'), U'σ');
  EXPECT_TRUE(EqualFold("Ärger", "äRGER"));
  EXPECT_TRUE(EqualFold("\u212Ailo", "KILO"));
  EXPECT_FALSE(EqualFold("alpha", "alphas"));
  EXPECT_FALSE(EqualFold("e", "é"));
  EXPECT_TRUE(IsLetter(U'é'));
  EXPECT_TRUE(IsLetter(U'語'));
  EXPECT_FALSE(IsLetter(U'5'));
  EXPECT_TRUE(IsDigit(U'٣'));  // Arabic-Indic three
  EXPECT_FALSE(IsDigit(U'x'));
  EXPECT_EQ(ToUpperString("a\xff"), "A\xEF\xBF\xBD");
}

}  // namespace
}  // namespace base::unicode
