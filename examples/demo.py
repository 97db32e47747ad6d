"""A short tour of tarnwick as far as it stands."""

import tarnwick._native as native

print(native.__doc__)
print("exports:", ", ".join(getattr(native, "__all__", [])) or "(none yet)")
