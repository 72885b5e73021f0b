#pragma once

/// Marks the library's public interface. Everything else has hidden visibility.
#if defined(CORVANE_BUILDING_LIBRARY)
#define CORVANE_EXPORT __attribute__((visibility("default")))
#else
#define CORVANE_EXPORT
#endif
