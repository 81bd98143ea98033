/*
 * Do-nothing defaults, so a subclass overrides just the hooks it needs.
 */
#include "whiteboard/smoothalgorithm.h"

void SmoothAlgorithm::setParameters(const double&, const int&, const int&) {}

void SmoothAlgorithm::translate(const double&, const double&) {}

void SmoothAlgorithm::scale(const double&) {}
