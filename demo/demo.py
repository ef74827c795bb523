"""Shows what the Rorevedazivu module offers."""

import Rorevedazivu

public = [name for name in dir(Rorevedazivu) if not name.startswith("_")]
print(f"Rorevedazivu from {Rorevedazivu.__file__}")
print("classes:", ", ".join(public) if public else "(none registered yet)")
