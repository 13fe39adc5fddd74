#include "app/app_delegate.h"

int main() { return zanbaruq::runApplication(); }
