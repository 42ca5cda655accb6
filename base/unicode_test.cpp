#include "base/unicode.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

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

TEST(Unicode, FoldStringMatchesAcrossCase) {
  struct {
    std::string_view a, b;
    bool same;
  } cases[] = {
      {"équipe", "Équipe", true},
      {"STRASSE", "straße", true},  // full folding: ß is ss
      {"ΣΊΣΥΦΟΣ", "σίσυφος", true},  // final sigma
      {"\u212Aelvin", "kelvin", true},
      {"ﬁle", "FILE", true},
      {"İ", "i", false},  // folds to i with a dot above, not to i
      {"e", "é", false},
      {"Tavlen 2", "tavlen 2", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FoldString(c.a) == FoldString(c.b), c.same) << c.a << " / " << c.b;
  }
  EXPECT_EQ(FoldString(std::string("Mix\xff") + "ED"), std::string("mix\xEF\xBF\xBD") + "ed");
  EXPECT_EQ(FoldString("\U0001F600 \U00010400"), "\U0001F600 \U00010428");  // beyond 16 bits
  EXPECT_EQ(FoldString(""), "");
  // Folding may lengthen a text well past its size.
  EXPECT_EQ(FoldString(std::string(1000, 'A') + std::string(500, 'x') + "ß"),
            std::string(1000, 'a') + std::string(500, 'x') + "ss");
  std::string sharp;
  for (int i = 0; i < 2000; ++i) sharp += "ß";
  EXPECT_EQ(FoldString(sharp), std::string(4000, 's'));
}

}  // namespace
}  // namespace base::unicode
