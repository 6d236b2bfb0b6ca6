#pragma once

namespace Zeta {

// Completes the dimensions of a grid that must hold a number of items.
class Matrix
{
public:
    Matrix() = delete;

    // first = count / divisor, rounded up. The divisor must not be 0.
    static void fixFirstDimention(int &first, int divisor, int count);
    // 0 in rows or columns means "not given"; the missing ones are filled in
    // so that rows * columns holds count. Count 0 clears both.
    static void fixDimentions(int &rows, int &columns, int count);
};

} // namespace Zeta
