/*
 * Fills two theme records with literal values and hands each out by const reference. Each accessor
 * owns a function-local static that its make function fills on the first call, and later calls
 * return the same object. The member names and their order come from VANTREL_THEME_FIELDS, so a
 * change to that list has to be followed in both tables here.
 */
#include "application_settings/builtin_themes.h"

namespace application_settings {
namespace {

// Letter case of the colours is kept as it stands ("#A6A6A6"): a written
// settings file shows them so.
CustomTheme make_light_theme() {
  // Designated initializers must keep the declaration order of the members. A member left out
  // still compiles and takes its empty value, such as 0 for transparency or null for topLine.
  return CustomTheme{
      .id = "0",
      .name = "Default",
      .appearance = "light",
      .prompt = "Search apps and commands",
      .frame = "vantrel",
      .filename = "default",
      .auxClasses = {"light-mode"},
      .rightSideInfo = "item_type",
      .colorTheme = "#A6A6A6",
      .outerBorder = "#8585858a",
      .background1 = "#c8c8c814",
      .background2 = "#c8c8c814",
      .caretColor = "#1555bd",
      .edges = "#777",
      .topLine = "#777",
      .iconColor = "#777",
      .controlBarTopEdge = "#777",
      .controlBar = "#9F9F9F33",
      .placeholderText = "#8e8e8ed0",
      .variables = "#2196f3",
      .text1 = "#242424",
      .text2 = "#444",
      .text3 = "#2196f3",
      .text4 = "#858585cc",
      .text5 = "#ddd",
      .text6 = "#A8A7AC",
      .linkPreviewText = "#ccc",
      .linkPreviewTextHover = "#fff",
      .codeText = "",
      .codeBg = "",
      .selection = "#619be2",
      .itemHover = "#0000000f",
      .highlightedItem = "#8585858a",
      .transparency = 1,
  };
}

// auxClasses holds one empty class name, not an empty list.
CustomTheme make_dark_theme() {
  // Here topLine, iconColor and controlBarTopEdge equal default_theme_colour, so this theme reads
  // back unchanged when those keys are absent. The light theme would not: its "#777" would come
  // back as "#8585858a".
  return CustomTheme{
      .id = "1",
      .name = "Default",
      .appearance = "dark",
      .prompt = "Search apps and commands",
      .frame = "vantrel",
      .filename = "default",
      .auxClasses = {""},
      .rightSideInfo = "item_type",
      .colorTheme = "#1555bd",
      .outerBorder = "#8585858a",
      .background1 = "#00000013",
      .background2 = "#00000013",
      .caretColor = "#f5f5f5",
      .edges = "#8585858a",
      .topLine = "#8585858a",
      .iconColor = "#8585858a",
      .controlBarTopEdge = "#8585858a",
      .controlBar = "#282a2b80",
      .placeholderText = "#8e8e8ed0",
      .variables = "#2196f3",
      .text1 = "#f5f5f5",
      .text2 = "#bbb",
      .text3 = "#2196f3",
      .text4 = "#858585cc",
      .text5 = "#ddd",
      .text6 = "#A8A7AC",
      .linkPreviewText = "#ccc",
      .linkPreviewTextHover = "#fff",
      .codeText = "",
      .codeBg = "",
      .selection = "#619be2",
      .itemHover = "#ffffff1a",
      .highlightedItem = "#8585858a",
      .transparency = 1,
  };
}

}  // namespace

const CustomTheme& default_light_theme() {
  // Being built on the first call, the theme can also be used by static initializers of other
  // files, whatever order they run in.
  static const CustomTheme theme = make_light_theme();
  return theme;
}

const CustomTheme& default_dark_theme() {
  static const CustomTheme theme = make_dark_theme();
  return theme;
}

}  // namespace application_settings
