/*
 * Passes the arguments on unchanged and returns RunOrvanel's result as the exit status.
 */
#include "app/orvanel.h"

int main(int argc, char** argv) { return orvanel::RunOrvanel(argc, argv); }
