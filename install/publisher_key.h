// The publisher's public key that the program was built with (the build setting VALDERA_PUBLISHER_KEY), and
// the check of a package against it.
#pragma once

#include "install/package_signature.h"

const PublisherKey& BuiltInPublisherKey();

// Raises as VerifyPackageSignature unless the package carries the publisher's signature.
void VerifyPublisherSignature(const PackageDigest& package);
