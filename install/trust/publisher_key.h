// What the program was built to trust: the publisher's public key (the build setting VALDERA_PUBLISHER_KEY)
// and the oldest release it takes (VALDERA_MINIMUM_RELEASE), and the check of a package against them.
#pragma once

#include "install/trust/package_signature.h"

#include <cstdint>

const PublisherKey& BuiltInPublisherKey();
std::uint64_t BuiltInMinimumRelease();

// Raises as VerifyPackageSignature unless the package carries the publisher's signature for this product,
// at the built-in minimum release or a later one.
void VerifyPublisherSignature(const PackageDigest& package);
