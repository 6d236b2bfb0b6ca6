/*
 * Fills in missing grid dimensions. One given dimension gets the other by ceiling division, and
 * neither given gives a near-square grid from the count's square root.
 */
#include "std/matrix.h"

#include <cmath>

namespace Zeta {

void Matrix::fixFirstDimention(int &first, int divisor, int count)
{
    first = count / divisor + (count % divisor != 0 ? 1 : 0);
}

void Matrix::fixDimentions(int &rows, int &columns, int count)
{
    if (count == 0) {
        rows = 0;
        columns = 0;
    } else if (rows != 0 && columns != 0) {
        if (rows * columns < count)
            fixFirstDimention(columns, rows, count);
    } else if (columns != 0) {
        fixFirstDimention(rows, columns, count);
    } else if (rows != 0) {
        fixFirstDimention(columns, rows, count);
    } else {
        // Example: count 10 gives a root of about 3.16, so 3 rows and 4 columns; 12 cells hold 10,
        // so no widening follows. Count 7 gives 2 by 3, and since 6 < 7 the columns grow to 4.
        const double root = std::sqrt(static_cast<double>(count));
        rows = columns = static_cast<int>(root);
        if (static_cast<double>(columns) != root)
            ++columns;
        if (rows * columns < count)
            fixFirstDimention(columns, rows, count);
    }
}

} // namespace Zeta
