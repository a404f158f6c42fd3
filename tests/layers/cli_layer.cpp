// What korvane-check's include folders show: itself and the engine, never Qt's side.

#if !__has_include("cli/options.hpp")
#error "cli/options.hpp is not visible from this layer"
#endif
#if !__has_include("core/measure/analysis.hpp")
#error "core/measure/analysis.hpp is not visible from this layer"
#endif

#if __has_include("check/print_check.hpp")
#error "check/print_check.hpp is visible from this layer"
#endif
#if __has_include("shell/main_window.hpp")
#error "shell/main_window.hpp is visible from this layer"
#endif
#if __has_include("tests/support/fixtures.hpp")
#error "tests/support/fixtures.hpp is visible from this layer"
#endif
