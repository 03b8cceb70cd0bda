// The launcher library: model and services, input bindings, the shell and its pages.
// This unit keeps the library non-empty while its folders fill.
namespace {
[[maybe_unused]] const char kLauncherLibrary[] = "vorthune launcher";
}
