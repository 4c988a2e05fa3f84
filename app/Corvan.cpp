/*
 * Process entry point that returns RunCorvan's exit code unchanged as main's result.
 */
#include "CorvanStartup.h"

int main() {
  return RunCorvan();
}
