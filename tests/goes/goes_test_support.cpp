#include "goes_test_support.h"

#include <QTcpServer>

namespace solvanta::test {

quint16 closed_port() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();  // closed again when the probe goes
}

}  // namespace solvanta::test
