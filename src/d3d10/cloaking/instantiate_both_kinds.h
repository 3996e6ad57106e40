// The cloaking devices' members are defined in several files by topic; each file instantiates its own members for
// both kinds, as the class is declared instantiated elsewhere.
#pragma once

#define INSTANTIATE_FOR_KIND(Kind, Return, Name, ...)                                                                  \
    template Return CCloakingDevice<CloakingKind::Kind>::Name(__VA_ARGS__);
#define INSTANTIATE_FOR_BOTH_KINDS(Return, Name, ...)                                                                  \
    INSTANTIATE_FOR_KIND(PassThrough, Return, Name, __VA_ARGS__)                                                       \
    INSTANTIATE_FOR_KIND(Switching, Return, Name, __VA_ARGS__)
