/*
 * Gives the transport plug-in a name string with external linkage.
 */
namespace TransportPlugin {
extern const char* const transportName;
const char* const transportName = "KCS transport";
}  // namespace TransportPlugin
