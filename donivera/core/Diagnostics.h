// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <exception>
#include <functional>
#include <initializer_list>
#include <string_view>
#include <utility>

namespace donivera {

/// Receives each console line of the library, without its final line break. One call may carry
/// lines that belong together, separated by '\n' (the request banner's three lines).
using DiagnosticsSink = std::function<void(std::string_view line)>;

/// Sends the library's console lines to `sink` instead of standard output; an empty sink restores
/// standard output. The sink is called with one whole line at a time, never from two threads at
/// once, so it needs no locking of its own; it must not call back into the library.
void setDiagnosticsSink(DiagnosticsSink sink);

/// Writes one console line (a line break is added). Lines from several threads never interleave.
void writeDiagnosticLine(std::string_view line);

/// Writes one console line made of `pieces` in order, as the single-text overload would write
/// their concatenation, without building that text first: large answers go out as they are held.
void writeDiagnosticLine(std::initializer_list<std::string_view> pieces);

/// Writes "<failure>: <what>", or "<failure> with an unknown exception" when `thrown` is null.
void writeFailureLine(std::initializer_list<std::string_view> failure,
                      const std::exception* thrown);

/// Runs `call`; what it throws goes no further than one console line of `failure` (its pieces
/// joined) and what was thrown. For the host's code run on the library's threads or from a
/// toolkit's C frames, which an exception must not cross. The pieces are joined only on failure.
template <class Call>
void runReportingFailure(std::initializer_list<std::string_view> failure, Call&& call) {
  try {
    std::forward<Call>(call)();
  } catch (const std::exception& e) {
    writeFailureLine(failure, &e);
  } catch (...) {
    writeFailureLine(failure, nullptr);
  }
}

} // namespace donivera
