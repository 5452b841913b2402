#pragma once
// The program's life in named phases. Each phase is an ordered list of named
// steps that the subsystems add from their install functions; the order of
// the install calls in the setup is the order across subsystems.
//
//   AfterSetup   the end of the setup routine, once the databases, the
//                settings record and the crash report exist
//   Ready        the event loop's ready event
//   AfterMount   the launcher page has mounted
//   BeforeQuit   the quit from the application's own interface, before the
//                settings are saved and the loop ends
//
// A phase runs at most once; steps added to a phase that has run are
// refused (a step that would never run is a mistake). A step that throws is
// reported like a failing thread body and the next step runs.
#include <array>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace runtime {

enum class Phase { AfterSetup, Ready, AfterMount, BeforeQuit };
inline constexpr std::size_t kPhaseCount = 4;

std::string_view phase_name(Phase phase);

class Lifecycle {
 public:
  using Step = std::function<void()>;

  // Adds `step` at the end of `phase`; false (and nothing added) once the
  // phase has run.
  bool add(Phase phase, std::string name, Step step);

  // Runs the steps of `phase` in order, on the calling thread; a second call
  // runs nothing.
  void run(Phase phase);

  // The names of the steps of `phase`, in order.
  std::vector<std::string> steps(Phase phase) const;

 private:
  struct Named {
    std::string name;
    Step step;
  };
  struct PhaseSteps {
    bool ran = false;
    std::vector<Named> steps;
  };
  mutable std::mutex mutex_;
  std::array<PhaseSteps, kPhaseCount> phases_;
};

}  // namespace runtime
