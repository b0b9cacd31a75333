#include "page_raster.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <string>
#include <vector>

#include "test_streams.h"

namespace {

// A page with full-width and half-width text, a column rule of "│" over
// six rows that a "─" rule crosses, a substitute mark and a character the
// font lacks (0xF040, a user-defined character).
std::string ruled_page() {
  const std::string vertical = "\x84\xa0";
  const std::string horizontal = "\x84\x9f";
  std::string rows;
  for (int i = 0; i < 6; ++i) {
    rows += "  Wg\x8a\xbf\x8e\x9a\t" + vertical + "xyz\n";  // "漢字"
  }
  for (int i = 0; i < 12; ++i) rows += horizontal;
  rows += "\n  \x80\xf0\x40|\n";
  return test::default_setup + "\x1b[600 N" + rows + "\f";
}

// A page drawn at dpi, and its ink by pixel and by point.
class PageImage {
 public:
  PageImage(const Page& page, LoadedFont& font, const RenderOptions& options, double dpi)
      : glyphs_(font, dpi),
        raster_(font, glyphs_, options, dpi),
        ok_(open(glyphs_) && raster_.draw(page)),
        page_(page),
        scale_(dpi / 400) {}
  bool ok() const { return ok_; }
  int width() const { return raster_.width(); }
  int height() const { return raster_.height(); }
  // 0 for white paper up to 255 for full ink.
  int ink(int px, int py) const { return raster_.ink(px, py); }
  // The pixel under a point given in dots from the printer's origin.
  int ink_at(double x, double y) const {
    return ink(static_cast<int>(std::floor((x + page_.origin_x) * scale_)),
               static_cast<int>(std::floor((y + page_.origin_y) * scale_)));
  }

 private:
  static bool open(GlyphImages& glyphs) {
    std::string error;
    return glyphs.open(error);
  }
  GlyphImages glyphs_;
  PageRaster raster_;
  bool ok_;
  const Page& page_;
  double scale_;
};

class CairoRender : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    if (!font_.open(default_font_family, "", error)) GTEST_SKIP() << error;
  }
  LoadedFont font_;
};

TEST_F(CairoRender, InkStaysInsideThePlacedCellsAndRulesJoin) {
  const PageModel model = build_page_model(ruled_page(), test::cp932());
  ASSERT_EQ(model.pages.size(), 1u);
  const Page& page = model.pages[0];
  ASSERT_EQ(page.chars.size(), 6u * 8 + 12 + 3);
  const PageImage image(page, font_, RenderOptions{}, 400);
  ASSERT_TRUE(image.ok());
  EXPECT_EQ(image.width(), 3307);   // 210 mm at 400 dpi
  EXPECT_EQ(image.height(), 4677);  // 297 mm

  // At 400 dpi a pixel is a dot. Mark every pixel of every cell, widened by
  // one pixel for the edge of the anti-aliasing.
  std::vector<bool> allowed(static_cast<std::size_t>(image.width()) * image.height(), false);
  for (const PlacedChar& c : page.chars) {
    const int x0 = static_cast<int>(std::floor(c.x + page.origin_x)) - 1;
    const int y0 = static_cast<int>(std::floor(c.y + page.origin_y)) - 1;
    const int x1 = static_cast<int>(std::ceil(c.x + c.width + page.origin_x)) + 1;
    const int y1 = static_cast<int>(std::ceil(c.y + c.height + page.origin_y)) + 1;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) allowed[static_cast<std::size_t>(y) * image.width() + x] = true;
    }
  }
  long stray = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.ink(x, y) > 16 && !allowed[static_cast<std::size_t>(y) * image.width() + x]) {
        if (stray++ < 5) ADD_FAILURE() << "ink outside every cell at pixel " << x << "," << y;
      }
    }
  }
  EXPECT_EQ(stray, 0);

  // Every placed character, the substitutes too, put ink into its cell.
  for (const PlacedChar& c : page.chars) {
    int most = 0;
    for (double y = c.y; y < c.y + c.height; ++y) {
      for (double x = c.x; x < c.x + c.width; ++x) most = std::max(most, image.ink_at(x, y));
    }
    EXPECT_GT(most, 128) << "no ink for U+" << std::hex << static_cast<unsigned>(c.code) << std::dec
                         << " at " << c.x << "," << c.y;
  }

  // The separator column stands at 300 + 600 with its rule in the middle of
  // the 60-dot cell: unbroken from the top of the first row (y 80) to the
  // bottom of the sixth (80 + 6 * 60), and on into the middle of the "─"
  // line below it (y 440), which runs unbroken across its twelve cells,
  // from 300 to 300 + 12 * 60. The sheet's origin lies between pixels, so
  // the pixels at either end are only partly inked.
  for (double y = 81; y < 440 + 30; ++y) {
    ASSERT_GT(image.ink_at(900 + 30, y), 200) << "column rule broken at y " << y;
  }
  for (double x = 301; x < 1019; ++x) {
    ASSERT_GT(image.ink_at(x, 440 + 30), 200) << "tier rule broken at x " << x;
  }
}

// Two columns with a tier rule between their tiers, as the program prints
// them: separators, the "─" line, separators. 7 points at 50 % on lines of
// 30 dots, so the rules are a little over a dot wide.
std::string tier_rule_page() {
  const std::string vertical = "\x84\xa0";
  const std::string horizontal = "\x84\x9f";
  std::string page = "\x1c& 'p\x1c'%p\x1b[30;20 G\x1b[600 N";
  page += "  ab\t" + vertical + "cd\n\t" + vertical + "\n";
  for (int i = 0; i < 40; ++i) page += horizontal;
  page += "\n\t" + vertical + "\n  ef\t" + vertical + "gh\n\f";
  return test::default_setup + page;
}

TEST_F(CairoRender, ColumnRulesMeetTheTierRuleWithoutAGap) {
  const PageModel model = build_page_model(tier_rule_page(), test::cp932());
  ASSERT_EQ(model.pages.size(), 1u);
  // The separator cell is 20 dots wide at 300 + 600; the rows stand on 80
  // to 230, the "─" line on 140. From the first row to the last the column
  // rule is unbroken, across the tier rule too: on every pixel row the ink
  // across the cell adds up to the rule's width (3.5 points at 6 % of the
  // em: 1.17 dots), at low resolutions as at high ones.
  const double weight = 3.5 / 10 / (72.0 / 400) * 0.06;
  for (const double dpi : {150.0, 300.0, 600.0, 1200.0}) {
    SCOPED_TRACE(dpi);
    const PageImage image(model.pages[0], font_, RenderOptions{}, dpi);
    ASSERT_TRUE(image.ok());
    const double step = 400 / dpi;
    for (double y = 80 + step; y < 230 - step; y += step) {
      int across = 0;
      for (double x = 900; x < 920; x += step) across += image.ink_at(x, y);
      ASSERT_GT(across, 0.8 * 255 * weight / step) << "column rule broken at y " << y;
    }
  }
}

// The PNG of a page holds, pixel for pixel, the ink the page image holds:
// in 16 levels of grey, the level nearest to 255 - ink (white 15, full ink
// 0), or with --mono black from half coverage up. Bands that meet in the
// middle of a glyph or a rule lose nothing. The ruled page at 300 dpi puts
// band edges (every 64 rows) through its rows of text and its column rule;
// 37 dpi gives rows of an odd width, whose last byte is part filled.
TEST_F(CairoRender, PngHoldsThePageImageInGreyLevelsOrBlackAndWhite) {
  const PageModel model = build_page_model(ruled_page(), test::cp932());
  ASSERT_EQ(model.pages.size(), 1u);
  struct Case {
    double dpi;
    bool mono;
    int bit_depth;
  };
  for (const Case c :
       {Case{37, false, 4}, Case{300, false, 4}, Case{37, true, 1}, Case{300, true, 1}}) {
    SCOPED_TRACE(std::to_string(c.dpi) + (c.mono ? " dpi, mono" : " dpi"));
    GlyphImages glyphs(font_, c.dpi);
    std::string error;
    ASSERT_TRUE(glyphs.open(error)) << error;
    RenderOptions options;
    options.mono = c.mono;
    PageRaster raster(font_, glyphs, options, c.dpi);
    std::string png;
    ASSERT_TRUE(raster.draw_png(model.pages[0], png));
    ASSERT_TRUE(raster.draw(model.pages[0]));
    ASSERT_GT(png.size(), 26u);
    EXPECT_EQ(static_cast<int>(png[24]), c.bit_depth);  // IHDR: bit depth, colour type
    EXPECT_EQ(static_cast<int>(png[25]), PNG_COLOR_TYPE_GRAY);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size()));
    EXPECT_EQ(image.format, static_cast<png_uint_32>(PNG_FORMAT_GRAY));
    ASSERT_EQ(static_cast<int>(image.width), raster.width());
    ASSERT_EQ(static_cast<int>(image.height), raster.height());
    std::vector<unsigned char> grey(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, grey.data(), 0, nullptr));
    long differ = 0;
    long inked = 0;
    long part_inked = 0;
    for (int y = 0; y < raster.height(); ++y) {
      for (int x = 0; x < raster.width(); ++x) {
        const int ink = raster.ink(x, y);
        inked += ink != 0;
        part_inked += ink > 0 && ink < 255;
        const int level = 15 - (ink * 15 + 127) / 255;
        const int expected = c.mono ? (ink >= 128 ? 0 : 255) : level * 17;
        differ += grey[static_cast<std::size_t>(y) * raster.width() + x] != expected;
      }
    }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(inked, 100);
    EXPECT_GT(part_inked, 10);  // the page has soft edges to turn into levels
  }
}

// Pages are drawn in bands of rows; a glyph or a rule that a band edge
// cuts must come out as whole as one that lies inside a band. The same page
// 37 dots lower (FS " 37) is, at 400 dpi where a dot is a pixel, the same
// image 37 rows lower, though the band edges cut it elsewhere.
TEST_F(CairoRender, BandEdgesCutNothing) {
  // Ten lines of text and "─" with a "│" column: the rule of the sixth
  // (rows 448 to 451) straddles the band edge at row 448.
  std::string rows = "\x1b[600 N";
  for (int line = 0; line < 10; ++line) {
    rows += "  Wg\x8a\xbf\x84\x9f\x84\x9f\x84\x9f\t\x84\xa0xyz\x80\xf0\x40|\n";
  }
  const PageModel top = build_page_model(test::default_setup + rows + "\f", test::cp932());
  const PageModel lower =
      build_page_model(test::default_setup + "\x1c\"#w" + rows + "\f", test::cp932());
  ASSERT_EQ(top.pages.size(), 1u);
  ASSERT_EQ(lower.pages.size(), 1u);
  const PageImage a(top.pages[0], font_, RenderOptions{}, 400);
  const PageImage b(lower.pages[0], font_, RenderOptions{}, 400);
  ASSERT_TRUE(a.ok() && b.ok());
  long inked = 0;
  long differ = 0;
  for (int y = 0; y + 37 < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      inked += a.ink(x, y) != 0;
      differ += a.ink(x, y) != b.ink(x, y + 37);
    }
  }
  EXPECT_GT(inked, 1000);
  EXPECT_EQ(differ, 0);
}

TEST_F(CairoRender, PlainBoxDrawsTheFontsGlyphsInstead) {
  const PageModel model = build_page_model(ruled_page(), test::cp932());
  RenderOptions plain;
  plain.plain_box = true;
  const PageImage ruled(model.pages[0], font_, RenderOptions{}, 100);
  const PageImage glyphs(model.pages[0], font_, plain, 100);
  ASSERT_TRUE(ruled.ok() && glyphs.ok());
  // The rule fills its cell down to the last pixel row of the line; the
  // font's glyph stops short of the line's edge somewhere along the column.
  long ruled_ink = 0;
  long glyph_ink = 0;
  for (int y = 0; y < ruled.height(); ++y) {
    for (int x = 0; x < ruled.width(); ++x) {
      ruled_ink += ruled.ink(x, y);
      glyph_ink += glyphs.ink(x, y);
    }
  }
  EXPECT_NE(ruled_ink, glyph_ink);
  EXPECT_GT(glyph_ink, 0);
}

TEST_F(CairoRender, FontKnowsTheCharactersTheProgramPrints) {
  // Half-width glyphs are half the em, so they centre in half a cell.
  EXPECT_DOUBLE_EQ(font_.glyph(U'A').advance, 0.5);
  EXPECT_DOUBLE_EQ(font_.glyph(U'漢').advance, 1.0);
  EXPECT_NE(font_.glyph(U'│').index, 0u);
  EXPECT_NE(font_.glyph(U'\uFF71').index, 0u);  // half-width katakana
  EXPECT_EQ(font_.glyph(U'\uE000').index, 0u);  // a user-defined character
}

TEST(FontLoader, MissingFamilyIsAnErrorNotASubstitute) {
  LoadedFont font;
  std::string error;
  EXPECT_FALSE(font.open("No Such Family 7f3a", "", error));
  EXPECT_EQ(error, "font family \"No Such Family 7f3a\" not found");
  LoadedFont from_file;
  EXPECT_FALSE(from_file.open(default_font_family, "/nonexistent/font.ttf", error));
  EXPECT_EQ(error, "cannot open font file /nonexistent/font.ttf: No such file or directory");
}

}  // namespace
