// The two value types the library uses; instantiated once here so that every
// member is compiled (and checked) even where the Annotator does not call it.
#include "interval_tree.h"

template class Interval<char*>;
template class Interval<int>;
template class IntervalTree<char*>;
template class IntervalTree<int>;
