/*
 * Hands control to run() and exits with the status it returns.
 */
#include "run.hpp"

int main() { return expenses::app::run(); }
