// SPDX-License-Identifier: Apache-2.0
// donivera: the command-line host of the Donivera SDK.
#include "Cli.h"

int main(int argc, char** argv) {
  donivera::cli::Cli cli;
  return cli.run(argc, argv);
}
