#include "Web/Engine/Alias.h"

#include "Web/Engine/DirectiveText.h"
#include "Web/Engine/SettingsFields.h"

#include <CorvaneFoundation/Platform/Format.h>
#include <CorvaneFoundation/Web/Model/WebSettingsSchema.h>

namespace corvane::web {
namespace {

const SettingsFields<Alias>& fields() {
    static const SettingsFields<Alias> f =
        SettingsFields<Alias>()
            .field(AliasKeys::matchType, &Alias::matchType)
            .field(AliasKeys::urlPathOrRegularExpression, &Alias::urlPathOrRegularExpression)
            .field(AliasKeys::fileSystemPath, &Alias::fileSystemPath);
    return f;
}

}  // namespace

Dictionary Alias::settings() const {
    return fields().settings(*this);
}

void Alias::setSettings(const Dictionary* settings) {
    if (settings) fields().apply(*this, *settings, SettingsFields<Alias>::Missing::reset);
}

std::string Alias::reconstruct() const {
    return format(matchType != 0 ? "\tAliasMatch %@ \"%@\"\n" : "\tAlias %@ \"%@\"\n",
                  directiveWord(urlPathOrRegularExpression.value_or("")), quotedContent(fileSystemPath.value_or("")));
}

}  // namespace corvane::web
