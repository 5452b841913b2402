// Force-included into every C++ file of the ThreadSanitizer build.
//
// libstdc++ takes std::timed_mutex and std::shared_timed_mutex with a
// timeout through pthread_mutex_clocklock / pthread_rwlock_clock*lock on the
// steady clock. GCC 12's ThreadSanitizer intercepts neither, so it never sees
// those locks taken: it reports "unlock of an unlocked mutex" at the unlock
// and loses the happens-before edge the lock gives. Without these two macros
// the library waits through pthread_mutex_timedlock /
// pthread_rwlock_timed*lock on the system clock, which it does intercept.
// Only the clock a timeout is measured on differs; the release and debug
// builds keep the steady clock.
#pragma once
#include <bits/c++config.h>
#undef _GLIBCXX_USE_PTHREAD_MUTEX_CLOCKLOCK
#undef _GLIBCXX_USE_PTHREAD_RWLOCK_CLOCKLOCK
