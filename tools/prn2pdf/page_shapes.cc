#include "page_shapes.h"

#include <algorithm>
#include <tuple>

namespace {

// The stroke of a rule and of the substitute mark, as a share of the em.
constexpr double rule_weight = 0.06;

// The "─" cells of a page by the top and by the bottom of the line they
// stand on, each line's cells in the order of x: where a "│" meets a rule
// above or below it.
using RuleLines = std::map<double, std::vector<const PlacedChar*>>;
struct HorizontalRules {
  RuleLines by_top;
  RuleLines by_bottom;
};

HorizontalRules horizontal_rules_of(const Page& page) {
  HorizontalRules rules;
  for (const PlacedChar& c : page.chars) {
    if (c.code != horizontal_rule) continue;
    rules.by_top[c.y].push_back(&c);
    rules.by_bottom[c.y + c.height].push_back(&c);
  }
  for (RuleLines* lines : {&rules.by_top, &rules.by_bottom}) {
    for (auto& [edge, line] : *lines) {
      std::sort(line.begin(), line.end(),
                [](const PlacedChar* a, const PlacedChar* b) { return a->x < b->x; });
    }
  }
  return rules;
}

// The "─" cell of the line with the given edge that holds x, or null.
const PlacedChar* rule_across(const RuleLines& lines, double edge, double x) {
  const auto line = lines.find(edge);
  if (line == lines.end()) return nullptr;
  const auto after = std::upper_bound(line->second.begin(), line->second.end(), x,
                                      [](double at, const PlacedChar* c) { return at < c->x; });
  if (after == line->second.begin()) return nullptr;
  const PlacedChar* c = *(after - 1);
  return x <= c->x + c->width ? c : nullptr;
}

double rule_weight_of(const PlacedChar& c) {
  return std::max(1.0, em_in_dots(c.size) * rule_weight);
}

// Rectangles of one line that touch or overlap become one: a column
// separator down a tier, a tier rule across the page. along is 'x' for
// rules that run across (same y and height), 'y' for rules that run down.
void join_rules(std::vector<Rule>& rules, bool across) {
  constexpr double touch = 1e-6;
  const auto key = [across](const Rule& r) {
    return across ? std::make_tuple(r.y, r.height, r.x) : std::make_tuple(r.x, r.width, r.y);
  };
  std::sort(rules.begin(), rules.end(),
            [&](const Rule& a, const Rule& b) { return key(a) < key(b); });
  std::size_t kept = 0;
  for (std::size_t i = 0; i < rules.size(); ++i) {
    if (kept > 0) {
      Rule& last = rules[kept - 1];
      const Rule& next = rules[i];
      if (across && last.y == next.y && last.height == next.height &&
          next.x <= last.x + last.width + touch) {
        last.width = std::max(last.width, next.x + next.width - last.x);
        continue;
      }
      if (!across && last.x == next.x && last.width == next.width &&
          next.y <= last.y + last.height + touch) {
        last.height = std::max(last.height, next.y + next.height - last.y);
        continue;
      }
    }
    rules[kept++] = rules[i];
  }
  rules.resize(kept);
}

}  // namespace

// Where everything of the page goes.
void shape_page(const Page& page, const LoadedFont& font, const RenderOptions& options,
                PageShapes& shapes) {
  shapes.clear();
  const HorizontalRules rules = options.plain_box ? HorizontalRules{} : horizontal_rules_of(page);
  for (const PlacedChar& c : page.chars) {
    const double weight = rule_weight_of(c);
    if (!options.plain_box && c.code == vertical_rule) {
      // A "│" next to a line of "─" (the column separators above and below
      // a tier rule) reaches into the middle of that rule, so the two join.
      const double centre = c.x + c.width / 2;
      double top = c.y;
      double bottom = c.y + c.height;
      if (const PlacedChar* above = rule_across(rules.by_bottom, c.y, centre)) {
        top = above->y + above->height / 2;
      }
      if (const PlacedChar* below = rule_across(rules.by_top, c.y + c.height, centre)) {
        bottom = below->y + below->height / 2;
      }
      shapes.vertical_rules.push_back({centre - weight / 2, top, weight, bottom - top});
      continue;
    }
    if (!options.plain_box && c.code == horizontal_rule) {
      shapes.horizontal_rules.push_back({c.x, c.y + (c.height - weight) / 2, c.width, weight});
      continue;
    }
    const GlyphInfo glyph = c.code == substitute_char ? GlyphInfo{} : font.glyph(c.code);
    if (glyph.index == 0) {
      shapes.substitutes.push_back(&c);
      continue;
    }
    const double em = em_in_dots(c.size);
    const double x = c.x + (c.width - glyph.advance * em) / 2;
    const double baseline =
        c.y + (c.height - (font.ascent() + font.descent()) * em) / 2 + font.ascent() * em;
    shapes.glyphs[c.size].push_back({glyph.index, x, baseline});
  }
  join_rules(shapes.vertical_rules, false);
  join_rules(shapes.horizontal_rules, true);
}

void draw_substitute(cairo_t* cr, const PlacedChar& c) {
  const double em = em_in_dots(c.size);
  const double weight = std::max(1.0, em * rule_weight);
  const double box_width = c.width * 0.7;
  const double box_height = std::min(c.height, em) * 0.7;
  cairo_set_line_width(cr, weight);
  cairo_rectangle(cr, c.x + (c.width - box_width + weight) / 2,
                  c.y + (c.height - box_height + weight) / 2, box_width - weight,
                  box_height - weight);
  cairo_stroke(cr);
}

void draw_rules_and_substitutes(cairo_t* cr, const PageShapes& shapes) {
  // Every rule of the page in one path, so they join without seams.
  for (const std::vector<Rule>* rules : {&shapes.vertical_rules, &shapes.horizontal_rules}) {
    for (const Rule& r : *rules) cairo_rectangle(cr, r.x, r.y, r.width, r.height);
  }
  cairo_fill(cr);
  for (const PlacedChar* c : shapes.substitutes) draw_substitute(cr, *c);
}

long characters_without_glyph(const Page& page, const LoadedFont& font,
                              const RenderOptions& options) {
  long count = 0;
  for (const PlacedChar& c : page.chars) {
    if (c.code == substitute_char) continue;
    if (!options.plain_box && (c.code == vertical_rule || c.code == horizontal_rule)) continue;
    if (font.glyph(c.code).index == 0) ++count;
  }
  return count;
}

int sheets_of(const Page& page, const RenderOptions& options) {
  return options.copies ? page.copies : 1;
}
