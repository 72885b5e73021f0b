#pragma once

// An object that no archive can hold: its one field nests deeper than any property list may, so
// archiving it fails whatever the archive's form.

#include <CorvaneFoundation/Platform/CodedObject.h>
#include <CorvaneFoundation/Platform/KeyedArchive.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <string>
#include <utility>

namespace corvane::testing {

class UnarchivableObject final : public CodedObject {
public:
    explicit UnarchivableObject(std::string className) : className_(std::move(className)) {}

    std::string className() const override { return className_; }
    void encode(KeyedArchiver& archiver) const override {
        Value deep = 1;
        for (int i = 0; i < 1000; ++i) deep = Array{deep};
        archiver.encode("deep", deep);
    }

private:
    std::string className_;
};

}  // namespace corvane::testing
