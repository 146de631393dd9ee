// SPDX-License-Identifier: Apache-2.0
#pragma once

// Running Qt's event loop from a test's or a benchmark's own code until something happened.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>

namespace donivera::testing {

/// Runs Qt's events until `done()` holds or `timeoutMs` passes; returns `done()`.
inline bool runUntil(const std::function<bool()>& done, int timeoutMs = 30000) {
  QElapsedTimer clock;
  clock.start();
  QTimer tick; // wakes the wait below even when nothing else happens
  tick.start(5);
  while (!done() && clock.elapsed() < timeoutMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return done();
}

} // namespace donivera::testing
