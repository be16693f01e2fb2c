#include "files/host_errors.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using host::Fault;

/// A fault and the failure number each step gives it: a directory on the
/// way, the open, the creation, the lock, a read, a write, and a write
/// left unsure (a failed cut after a short write, a failed close after a write).
struct FaultRow {
  Fault fault;
  int directory, open, create, lock, read, write, unsure;
};

const FaultRow kRows[] = {
    {Fault::NotFound, 76, 75, 75, 75, 75, 75, 75},
    {Fault::PathNotFound, 76, 76, 75, 75, 75, 75, 75},
    {Fault::Exists, 75, 75, 75, 75, 75, 75, 75},
    {Fault::AccessDenied, 75, 75, 75, 75, 75, 75, 75},
    {Fault::ReadOnlyDisk, 70, 70, 70, 70, 70, 70, 70},
    {Fault::Sharing, 70, 70, 70, 70, 70, 70, 70},
    {Fault::NameTooLong, 64, 64, 64, 64, 64, 64, 64},
    {Fault::TooManyFiles, 67, 67, 67, 67, 67, 67, 67},
    {Fault::NoDevice, 68, 68, 68, 68, 68, 68, 68},
    {Fault::NotReady, 71, 71, 71, 71, 71, 71, 71},
    {Fault::DiskFull, 75, 75, 67, 75, 75, 61, 75},
    {Fault::DeviceError, 57, 57, 57, 57, 57, 57, 57},
    {Fault::NoLocks, 75, 75, 75, 75, 75, 75, 75},
    {Fault::NotRegular, 75, 75, 75, 75, 75, 75, 75},
    {Fault::Other, 75, 75, 75, 75, 75, 75, 75},
};

TEST(HostErrors, EachStepGivesEachFaultItsFailure) {
  for (const FaultRow& row : kRows) {
    SCOPED_TRACE("fault " + std::to_string(static_cast<int>(row.fault.kind)));
    EXPECT_EQ(NumberOf(host_errors::OfDirectory(row.fault)), row.directory);
    EXPECT_EQ(NumberOf(host_errors::OfOpen(row.fault)), row.open);
    EXPECT_EQ(NumberOf(host_errors::OfCreate(row.fault)), row.create);
    EXPECT_EQ(NumberOf(host_errors::OfLock(row.fault)), row.lock);
    EXPECT_EQ(NumberOf(host_errors::OfRead(row.fault)), row.read);
    EXPECT_EQ(NumberOf(host_errors::OfWrite(row.fault)), row.write);
    EXPECT_EQ(NumberOf(host_errors::OfUnsureWrite(row.fault)), row.unsure);
  }
}

}  // namespace
