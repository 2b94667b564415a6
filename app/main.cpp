/*
 * Hands the arguments to runDesktopApp and exits with its result.
 */
#include "app/startup.h"

int main(int argc, char** argv) {
  return duvo::runDesktopApp(argc, argv);
}
