// What the engine's include folders show: the engine, nothing of the layers above it.

#if !__has_include("core/measure/analysis.hpp")
#error "core/measure/analysis.hpp is not visible from this layer"
#endif
#if !__has_include("core/formats/image_header.hpp")
#error "core/formats/image_header.hpp is not visible from this layer"
#endif

#if __has_include("check/print_check.hpp")
#error "check/print_check.hpp is visible from this layer"
#endif
#if __has_include("check/dialogs.hpp")
#error "check/dialogs.hpp is visible from this layer"
#endif
#if __has_include("shell/main_window.hpp")
#error "shell/main_window.hpp is visible from this layer"
#endif
#if __has_include("cli/options.hpp")
#error "cli/options.hpp is visible from this layer"
#endif
#if __has_include("tests/support/fixtures.hpp")
#error "tests/support/fixtures.hpp is visible from this layer"
#endif
