/*
 * Runs a separate sampler program that lets the user pick a colour from the screen, and delivers
 * what it prints in one of two ways. The page command turns the output into a pick or cancel event
 * for the main window; the clipboard route checks the screen recording permission first and copies
 * the trimmed text. Both go through run_color_sampler, and whatever the context leaves empty is
 * filled by completed_picker.
 */
#include "integrations/colors_picker.h"

#include <iostream>
#include <utility>

#include "clipboard/clipboard.h"
#include "platform/program_folder.h"
#include "platform/shell/app_handle.h"
#include "sorvane-common/debug_text.h"

namespace integrations {
namespace {

// Replaces only empty members, so completing a context twice changes nothing; run_color_sampler
// relies on this when handed one already completed. The pasteboard is left alone and chosen at the
// moment of copying.
ColorPickerContext completed_picker(ColorPickerContext context) {
  if (!context.sampler) {
    context.sampler = []() -> sorvane::Result<std::filesystem::path> {
      auto folder = platform::programs_dir();
      if (!folder) return sorvane::err(folder.error());
      return *folder / kColorSampler;
    };
  }
  if (!context.permissions) {
    context.permissions = [] { return permissions::query_permission_status(permissions::kOmitScriptProbes); };
  }
  return context;
}

// Unicode white space at both ends of a UTF-8 text.
std::string trimmed_output(std::string_view text) {
  // Gives the length in bytes of the white space character that begins `t`, or 0 when there is
  // none. The zero also ends the trimming loops below.
  auto space_at_start = [&](std::string_view t) -> std::size_t {
    static constexpr std::string_view kSpaces[] = {" ",
                                                   "\t",
                                                   "\n",
                                                   "\v",
                                                   "\f",
                                                   "\r",
                                                   "\xC2\x85",
                                                   "\xC2\xA0",
                                                   "\xE1\x9A\x80",
                                                   "\xE2\x80\x80",
                                                   "\xE2\x80\x81",
                                                   "\xE2\x80\x82",
                                                   "\xE2\x80\x83",
                                                   "\xE2\x80\x84",
                                                   "\xE2\x80\x85",
                                                   "\xE2\x80\x86",
                                                   "\xE2\x80\x87",
                                                   "\xE2\x80\x88",
                                                   "\xE2\x80\x89",
                                                   "\xE2\x80\x8A",
                                                   "\xE2\x80\xA8",
                                                   "\xE2\x80\xA9",
                                                   "\xE2\x80\xAF",
                                                   "\xE2\x81\x9F",
                                                   "\xE3\x80\x80"};
    for (auto s : kSpaces) {
      if (t.starts_with(s)) return s.size();
    }
    return 0;
  };
  auto space_at_end = [&](std::string_view t) -> std::size_t {
    // The listed characters take one to three bytes, so tails of those lengths are tried. For a
    // text ending in C2 A0, the tail A0 matches nothing and the tail C2 A0 gives 2. Comparing with
    // n makes the tail exactly one space: " x" starts with a space but gives 1, not 2.
    for (std::size_t n = 1; n <= 3 && n <= t.size(); ++n) {
      if (space_at_start(t.substr(t.size() - n)) == n) return n;
    }
    return 0;
  };
  while (std::size_t n = space_at_start(text)) text.remove_prefix(n);
  while (std::size_t n = space_at_end(text)) text.remove_suffix(n);
  return std::string(text);
}

}  // namespace

// A value here does not mean a colour was picked: the exit status inside the Output is still to be
// checked. An error covers a sampler path that cannot be resolved.
sorvane::Result<platform::Output> run_color_sampler(const ColorPickerContext& context) {
  auto program = completed_picker(context).sampler();
  if (!program) return sorvane::err(program.error());
  return platform::run_program(platform::Command{program->string(), {"--key=" VANTREL_HUEPICK_KEY}});
}

// A successful run that printed nothing is a cancel just like a failed one, and a cancel carries
// no `side`. The text is passed on as printed, without the trimming of the clipboard route.
nlohmann::json color_picker_payload(const platform::Output& run, const std::string& side) {
  if (run.status.success()) {
    std::string color = sorvane::lossy_utf8(run.out);
    if (!color.empty()) {
      std::cout << "Color selected: " << color << std::endl;
      return nlohmann::json{{"act", "pick"}, {"selected_color", std::move(color)}, {"side", side}};
    }
  } else {
    std::cout << "Color selection failed" << std::endl;
  }
  return nlohmann::json{{"act", "cancel"}};
}

void emit_color_picker_event(platform::shell::AppHandle& app, const nlohmann::json& payload) {
  // With no main window there is nobody to tell, so the event is dropped, not kept for later.
  if (!app.window("main")) return;
  app.emit_to("main", kColorPickerEvent, payload);
}

void pick_screen_color_to_clipboard(const ColorPickerContext& given) {
  // Completed here as well, since `permissions` is called directly below and may be empty in the
  // context given.
  const ColorPickerContext context = completed_picker(given);
  if (!context.permissions().screen_recording) {
    std::cout << "SCREEN_REC_ERR_B: Vantrel does not have permission to capture screen. Aborting." << std::endl;
    return;
  }
  auto run = run_color_sampler(context);
  if (!run) return;
  if (!run->status.success()) {
    std::cout << "Color selection failed" << std::endl;
    return;
  }
  platform::Pasteboard& pasteboard = context.pasteboard ? *context.pasteboard : platform::general_pasteboard();
  (void)clipboard::copy_text_with_pbcopy(trimmed_output(sorvane::lossy_utf8(run->out)), pasteboard);
}

// The handler keeps a reference to `app`, which must therefore outlive the registry's handlers;
// the context is completed once and moved into it.
void bind_color_picker_command(commands::CommandRegistry& registry, platform::shell::AppHandle& app,
                               ColorPickerContext context) {
  // An async command: the handler runs on the pool, which waits for the
  // sampler while the main thread and the pages go on.
  registry.bind<commands::args::PickUsingColorPicker>(
      [&app, context = completed_picker(std::move(context))](const commands::args::PickUsingColorPicker& args) {
        const std::string& side = args.side;
        // The command itself answers null either way; the colour reaches the page only through the
        // event. When the sampler cannot be run at all, no event is sent, not even a cancel.
        if (auto run = run_color_sampler(context)) {
          nlohmann::json payload = color_picker_payload(*run, side);
          emit_color_picker_event(app, payload);
        }
        return commands::Null{};
      });
}

}  // namespace integrations
