#pragma once
// Small matrices written out in tests.
#include <cstddef>
#include <stdexcept>
#include <vector>

#include "matrix.h"

namespace solvanta::test {

// A rows x cols matrix stored as T, holding `values` in row order (each converted to T,
// as a file's samples are stored).
template <class T>
Matrix make_matrix(std::size_t rows, std::size_t cols, const std::vector<double>& values) {
    if (values.size() != rows * cols) throw std::invalid_argument("make_matrix: values do not fill the matrix");
    MatrixBuffer<T> b(rows, cols);
    for (std::size_t i = 0; i < values.size(); ++i) b.data()[i] = static_cast<T>(values[i]);
    return std::move(b).publish();
}

}  // namespace solvanta::test
