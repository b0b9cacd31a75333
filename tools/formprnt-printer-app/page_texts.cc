/*
 * Turns identifiers into the words a user reads, in English or Japanese. Fixed texts are looked up
 * by enumerator, while attributes, keywords, media and paper sources are looked up by their string
 * names. These lookups end in pick(), which chooses one side of a pair; preset labels are instead
 * put together from the preset's row of settings. The tables are constant and are built during
 * static initialization, so an initializer in another source file must not call these functions.
 */
#include "page_texts.h"

#include <map>

#include "job_settings.h"

namespace {

// Both pointers refer to string literals, which live as long as the program, so a Pair owns
// nothing.
struct Pair {
  const char* english;
  const char* japanese;
};

// Needs a row for each Text enumerator, since text() looks up with at(). The size in the too_large
// row is plain wording and follows no constant.
const std::map<Text, Pair> texts = {
    {Text::heading, {"Lay out and print text", "テキストを割り付けて印刷"}},
    {Text::intro,
     {"Upload text files, choose a preset and the settings, look at the first pages, then print "
      "them or download the PDF.",
      "テキストファイルを送り、プリセットと設定を選んで最初のページを確かめてから、印刷するか PDF "
      "をダウンロードします。"}},
    {Text::files, {"Text files", "テキストファイル"}},
    {Text::kept, {"Kept:", "送信済み:"}},
    {Text::preset, {"Preset", "プリセット"}},
    {Text::as_preset, {"as the preset", "プリセットのまま"}},
    {Text::zero_note, {"0: as the preset / fill the cell", "0: プリセットのまま・枠いっぱい"}},
    {Text::paper, {"Paper", "用紙"}},
    {Text::orientation, {"Orientation", "向き"}},
    {Text::portrait, {"portrait", "縦"}},
    {Text::landscape, {"landscape", "横"}},
    {Text::source, {"Paper source", "給紙"}},
    {Text::copies, {"Copies", "部数"}},
    {Text::preview, {"Preview", "プレビュー"}},
    {Text::print, {"Print", "印刷"}},
    {Text::refused, {"Not printed:", "印刷できません:"}},
    {Text::printed, {"Sent to the printer as job", "印刷ジョブを送りました: ジョブ"}},
    {Text::console, {"formprnt's console", "formprnt のコンソール"}},
    {Text::download, {"Download the PDF", "PDF をダウンロード"}},
    {Text::pages, {"pages", "ページ"}},
    {Text::preview_title, {"The first pages", "最初のページ"}},
    {Text::no_files, {"Choose one or more text files first.", "先にテキストファイルを選んでください。"}},
    {Text::not_printed, {"The printer did not take the job.", "プリンタがジョブを受け付けませんでした。"}},
    {Text::bad_form, {"The form could not be read; load the page again.",
                      "フォームを読めませんでした。ページを読み込み直してください。"}},
    {Text::too_large, {"The files are larger than 32 MiB.", "ファイルが 32 MiB を超えています。"}},
};

// A missing row is no error: from() then gives the attribute's own name as the label.
const std::map<std::string, Pair> attribute_labels = {
    {"formprnt-columns", {"Columns", "列数"}},
    {"formprnt-tiers", {"Tiers", "段数"}},
    {"formprnt-characters-per-line", {"Characters per line", "1 行の文字数"}},
    {"formprnt-lines-per-tier", {"Lines per tier", "1 段の行数"}},
    {"formprnt-character-size", {"Character size", "文字の大きさ"}},
    {"formprnt-tab-size", {"Tab size", "タブ幅"}},
    {"formprnt-header-mode", {"Header", "見出し"}},
    {"formprnt-line-numbers", {"Line numbers", "行番号"}},
    {"formprnt-no-title", {"No page title", "ページ見出しなし"}},
    {"formprnt-drop-control-characters", {"Drop control characters", "制御文字を除く"}},
    {"formprnt-ignore-page-skip", {"Ignore PAGE/SKIP breaks", "PAGE/SKIP で改段しない"}},
    {"formprnt-ignore-c-break", {"Ignore /**/ breaks", "/**/ で改段しない"}},
    {"formprnt-ignore-form-feed", {"Ignore form feeds", "改ページ文字で改段しない"}},
};

// One table for keywords, media names and paper sources alike, so a key can have only one meaning
// among the three. Were a key listed twice, the map would keep the first row.
const std::map<std::string, Pair> keyword_labels = {
    {"banner", {"a banner per file", "ファイルごとのバナー"}},
    {"title", {"file name and date in the page title", "ページ見出しにファイル名と日付"}},
    {"iso_a4_210x297mm", {"A4", "A4"}},
    {"iso_a5_148x210mm", {"A5", "A5"}},
    {"jis_b4_257x364mm", {"B4", "B4"}},
    {"jis_b5_182x257mm", {"B5", "B5"}},
    {"jpn_hagaki_100x148mm", {"Postcard", "はがき"}},
    {"tray-1", {"Tray 1", "ホッパー 1"}},
    {"tray-2", {"Tray 2", "ホッパー 2"}},
    {"manual", {"Manual feed", "手差し"}},
};

// Any value other than japanese gives English.
std::string pick(Language language, const Pair& pair) {
  return language == Language::japanese ? pair.japanese : pair.english;
}

// An unknown key comes back unchanged in both languages, so "tray-3", which has no row, is shown
// as "tray-3".
std::string from(const std::map<std::string, Pair>& table, Language language, const std::string& key) {
  const auto it = table.find(key);
  return it == table.end() ? key : pick(language, it->second);
}

}  // namespace

// A Text without a row makes at() throw std::out_of_range.
std::string text(Language language, Text which) { return pick(language, texts.at(which)); }

std::string preset_label(Language language, int preset) {
  const PresetRow& row = preset_row(preset);
  const bool landscape = row.landscape;
  // char_size is in tenths of a point, split with integer arithmetic: 70 gives 70 / 10 = 7 and 70
  // % 10 = 0, so "7.0 pt". Only the orientation word depends on the language; A4 is fixed text.
  return std::to_string(preset) + ": " + std::to_string(row.char_size / 10) + "." +
         std::to_string(row.char_size % 10) + " pt, " + std::to_string(row.columns) + " x " +
         std::to_string(row.tiers) + ", A4 " +
         (language == Language::japanese ? (landscape ? "横" : "縦")
                                         : (landscape ? "landscape" : "portrait"));
}

std::string attribute_label(Language language, const std::string& name) {
  return from(attribute_labels, language, name);
}
std::string keyword_label(Language language, const std::string& keyword) {
  return from(keyword_labels, language, keyword);
}
std::string media_label(Language language, const std::string& pwg) {
  return from(keyword_labels, language, pwg);
}
std::string source_label(Language language, const std::string& source) {
  return from(keyword_labels, language, source);
}
