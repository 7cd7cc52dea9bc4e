const app = document.getElementById('app');
if (app) app.textContent = 'Velnor';
(window as unknown as { __velnorMounted?: boolean }).__velnorMounted = true;
