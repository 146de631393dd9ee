// SPDX-License-Identifier: Apache-2.0
// Helper of RestApi_test: sends requests that never finish, then ends the process while they are
// in flight. Usage: rest_api_exit_child <return|exit> <url> <ca file> <count>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "donivera/api/RestApi.h"
#include "donivera/core/Diagnostics.h"
#include "donivera/core/Settings.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    return 2;
  }
  const std::string mode = argv[1];
  const donivera::Url url(argv[2]);
  donivera::Settings::setCaFile(argv[3]);
  const int count = std::atoi(argv[4]);
  donivera::setDiagnosticsSink([](std::string_view) {});

  for (int i = 0; i < count; ++i) {
    std::thread([url] {
      donivera::RestApi::getJson(url, donivera::RequestType::GET_NGOS);
    }).detach();
  }
  // The test closes our standard input when it wants us gone.
  while (std::fgetc(stdin) != EOF) {
  }
  if (mode == "exit") {
    std::thread([] { std::exit(0); }).join();
  }
  return 0;
}
