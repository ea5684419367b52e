"""zarvo: layout-versus-schematic checking for GDSFactory photonic layouts.

The work is done by the compiled extension module ``_zarvo``.
"""
