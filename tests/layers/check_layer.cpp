// What the print check's include folders show: itself, the conversions and the engine,
// never the shell above it or the command line beside it.

#if !__has_include("check/print_check.hpp")
#error "check/print_check.hpp is not visible from this layer"
#endif
#if !__has_include("check/dialogs.hpp")
#error "check/dialogs.hpp is not visible from this layer"
#endif
#if !__has_include("check/texts.hpp")
#error "check/texts.hpp is not visible from this layer"
#endif
#if !__has_include("core/measure/analysis.hpp")
#error "core/measure/analysis.hpp is not visible from this layer"
#endif

#if __has_include("shell/main_window.hpp")
#error "shell/main_window.hpp is visible from this layer"
#endif
#if __has_include("shell/qt_dialogs.hpp")
#error "shell/qt_dialogs.hpp is visible from this layer"
#endif
#if __has_include("cli/options.hpp")
#error "cli/options.hpp is visible from this layer"
#endif
#if __has_include("tests/support/fixtures.hpp")
#error "tests/support/fixtures.hpp is visible from this layer"
#endif
