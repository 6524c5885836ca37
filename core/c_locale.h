#pragma once
// The "C" locale, for number text that must never follow the process locale
// (a comma-separator locale would otherwise change what is read and written).

#include <locale.h>

namespace qalt {

// The "C" locale, made once for the whole process; null when it could not be
// made (no memory).
locale_t CLocale();

// Makes the "C" locale current for this thread while it lives, so that the
// C library's conversions never see the process locale.
class ScopedCLocale {
 public:
  ScopedCLocale() : previous_(CLocale() ? uselocale(CLocale()) : nullptr) {}
  ~ScopedCLocale() {
    if (previous_) uselocale(previous_);
  }
  ScopedCLocale(const ScopedCLocale&) = delete;
  ScopedCLocale& operator=(const ScopedCLocale&) = delete;

 private:
  locale_t previous_;
};

}  // namespace qalt
